/*
 * Reparents the destination into the source's window at the window's full size with zero alpha,
 * then animates its alpha upward, setting it to exactly 1 at the end.
 */
#include "shell/ui/screens/FadeSegue.h"

#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/View.h"

#include <QPointer>

namespace ZORBEL
{

void FadeSegue::perform(QWidget* source, View* destination)
{
    QWidget* window = source->window();
    destination->setParent(window);
    destination->setFrame(QRectF(window->rect()));
    destination->setAlpha(0);
    destination->show();
    destination->raise();
    // Guarded pointer, so the steps do nothing if the view is destroyed mid-fade.
    QPointer<View> fading = destination;
    animate(
        destination, FADE_SECONDS, 0,
        [fading](double t)
        {
            if (fading)
            {
                fading->setAlpha(t);
            }
        },
        [fading]
        {
            if (fading)
            {
                fading->setAlpha(1);
            }
        });
}

} // namespace ZORBEL

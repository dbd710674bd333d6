/*
 * Sets the carousel's title to the localised "BROWSE" text as plain text, or to the key itself
 * when the context has no strings.
 */
#include "shell/ui/screens/BrowseContentController.h"

#include "shell/core/Strings.h"
#include "shell/ui/kit/ShrinkingLabel.h"

namespace ZORBEL
{

BrowseContentController::BrowseContentController(const CatalogueContext& context, QWidget* parent)
    : ContentCarouselViewController(context, parent)
{
    titleLabel()->setTextFormat(Qt::PlainText);
    titleLabel()->setText(context.strings ? QString::fromStdString(context.strings->get(TITLE_KEY))
                                          : QString::fromLatin1(TITLE_KEY));
}

} // namespace ZORBEL

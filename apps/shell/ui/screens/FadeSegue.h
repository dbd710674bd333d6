#pragma once

// Presents a screen over the whole window of another with a half-second cross-fade.

class QWidget;

namespace ZORBEL
{

class View;

class FadeSegue
{
public:
    static constexpr double FADE_SECONDS = 0.5;

    // destination covers source's window and fades in over it; the window takes it as a child.
    static void perform(QWidget* source, View* destination);
};

} // namespace ZORBEL

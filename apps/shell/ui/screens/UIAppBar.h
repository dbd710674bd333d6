#pragma once

// The details screen's top bar: a back button with the story's title beside it, in three view
// states (1 hidden, 2 filled with the theme colour, 3 back button only; any other value the
// default look) that change with a half-second animation. A state asked for while one animation
// runs is dropped, not queued.

#include "shell/core/AppBarGeometry.h"
#include "shell/ui/kit/View.h"

#include <QPointer>

#include <cstdint>

class QLabel;
class QVariantAnimation;

namespace ZORBEL
{

class Bundle;

class UIAppBar : public View
{
    Q_OBJECT

public:
    static constexpr double ANIMATION_SECONDS = 0.5;

    explicit UIAppBar(const Bundle& bundle, QWidget* parent = nullptr);

    // statusBarHeight: the visible status strip's height, 0 without one.
    void layoutSubviews(const QRectF& frame, double statusBarHeight);
    // The default look at once: clear, back button shown, title hidden, state 0, no animation.
    void initializeState();
    void setFixedViewState(bool fixed) { m_fixedViewState = fixed; }
    void setViewColor(const QColor& colour);
    void setTitle(const QString& title);
    void setViewState(std::int64_t state);

    std::int64_t currentViewState() const { return m_currentViewState; }
    bool fixedViewState() const { return m_fixedViewState; }
    bool animating() const { return m_animating; }
    EAppBarBackground background() const { return m_background; }
    const QColor& color() const { return m_color; }
    View* backButton() const { return m_backButton; }
    QLabel* titleView() const { return m_titleView; }
    // Whether each part shows now (hidden flag clear and alpha above 0).
    bool backShown() const;
    bool titleShown() const;

signals:
    void backPressed();

private:
    void applyBackground(EAppBarBackground background);
    void applyAlphas(double backAlpha, double titleAlpha);

    QImage m_backImage;
    View* m_backButton; // children, owned by the widget tree
    QLabel* m_titleView;
    QColor m_color = Qt::transparent;
    std::int64_t m_currentViewState = 0;
    bool m_fixedViewState = false;
    bool m_animating = false;
    EAppBarBackground m_background = APP_BAR_BACKGROUND_NONE;
    double m_backAlpha = 0;
    double m_titleAlpha = 0;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace ZORBEL

#pragma once

// A one-line label that shrinks its font until the text fits its width (down to a least point
// size), and grows it back to the set size when a shorter text comes.

#include <QLabel>

namespace ZORBEL
{

class ShrinkingLabel : public QLabel
{
    Q_OBJECT

public:
    static constexpr double MIN_POINT_SIZE = 6.0;

    explicit ShrinkingLabel(QWidget* parent = nullptr);

    // The size the text is shown at when it fits.
    void setFullFont(const QFont& font);
    const QFont& fullFont() const { return m_fullFont; }

    // Hides QLabel::setText so that every text is fitted.
    void setText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QFont m_fullFont;
};

} // namespace ZORBEL

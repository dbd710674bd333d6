#pragma once

// An on/off switch of the platform's size: a rounded track and a round thumb at its left (off)
// or right (on). A tap flips it and sends valueChanged; setOn changes it without a signal. The
// owner chooses the tints.

#include "shell/ui/kit/View.h"

namespace ZORBEL
{

class ToggleSwitch : public View
{
    Q_OBJECT

public:
    static constexpr double WIDTH = 51.0;
    static constexpr double HEIGHT = 31.0;

    // At origin, with the switch's own size.
    ToggleSwitch(const QPointF& origin, QWidget* parent);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    // The track while off, the track while on, and the thumb.
    void setTrackTint(const QColor& color);
    void setOnTint(const QColor& color);
    void setThumbTint(const QColor& color);
    const QColor& trackTint() const { return m_trackTint; }
    const QColor& onTint() const { return m_onTint; }
    const QColor& thumbTint() const { return m_thumbTint; }
    // Where the thumb is drawn.
    QRectF thumbFrame() const;

signals:
    void valueChanged(bool on);

protected:
    void onTap() override;
    void paintContent(QPainter& painter) override;

private:
    bool m_on = false;
    QColor m_trackTint = QColor(189, 189, 189);
    QColor m_onTint = QColor(76, 217, 100);
    QColor m_thumbTint = Qt::white;
};

} // namespace ZORBEL

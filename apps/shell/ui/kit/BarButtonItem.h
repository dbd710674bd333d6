#pragma once

// A navigation bar's image button: as large as its image, showing it, and sending tapped() on a
// press and release inside it. It has no action of its own; its owner connects one.

#include "shell/ui/kit/View.h"

#include <QImage>

namespace ZORBEL
{

class BarButtonItem : public View
{
    Q_OBJECT

public:
    explicit BarButtonItem(const QImage& image, QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }

protected:
    void paintContent(QPainter& painter) override;

private:
    QImage m_image;
};

} // namespace ZORBEL

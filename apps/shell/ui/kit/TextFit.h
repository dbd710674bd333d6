#pragma once

// Fitting a text view's frame to its text: setFitRectY keeps the width (growing it only when one
// word is wider) and takes the text's height; setFitRectX takes the text's width on one line and
// keeps at least the current height. Both keep the origin and return the new frame.

#include <QRectF>

class QLabel;

namespace ZORBEL
{

QRectF setFitRectY(QLabel* view);
QRectF setFitRectX(QLabel* view);

} // namespace ZORBEL

#pragma once

// The grid's poster: the name of a story without a poster in up to 16 points, and no download bar.

#include "shell/ui/screens/PosterCell.h"

namespace ZORBEL
{

class UIGridPosterCell : public PosterCell
{
    Q_OBJECT

public:
    static constexpr double NAME_POINT_SIZE = 16.0;

    UIGridPosterCell(const Story& story, const QRectF& frame, const CatalogueContext& context,
                     QWidget* parent = nullptr)
        : PosterCell(story, frame, context, NAME_POINT_SIZE, false, parent)
    {
    }
};

} // namespace ZORBEL

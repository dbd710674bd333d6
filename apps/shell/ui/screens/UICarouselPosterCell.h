#pragma once

// The carousel's poster: the name of a story without a poster in up to 46 points, and the flat download bar
// 100 points above the bottom.

#include "shell/ui/screens/PosterCell.h"

namespace ZORBEL
{

class UICarouselPosterCell : public PosterCell
{
    Q_OBJECT

public:
    static constexpr double NAME_POINT_SIZE = 46.0;

    UICarouselPosterCell(const Story& story, const QRectF& frame, const CatalogueContext& context,
                         QWidget* parent = nullptr)
        : PosterCell(story, frame, context, NAME_POINT_SIZE, true, parent)
    {
    }
};

} // namespace ZORBEL

#pragma once

// The carousel under the title "FEATURED_STORIES". Built and tested, but no menu row opens it; the
// portrait-only rule it carried has no meaning in a desktop window.

#include "shell/ui/screens/ContentCarouselViewController.h"

namespace ZORBEL
{

class FeaturedContentController : public ContentCarouselViewController
{
    Q_OBJECT

public:
    static constexpr const char* TITLE_KEY = "FEATURED_STORIES";

    explicit FeaturedContentController(const CatalogueContext& context, QWidget* parent = nullptr);
};

} // namespace ZORBEL

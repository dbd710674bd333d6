#pragma once

// The catalogue's first screen, Browse: the carousel under the title "BROWSE".

#include "shell/ui/screens/ContentCarouselViewController.h"

namespace ZORBEL
{

class BrowseContentController : public ContentCarouselViewController
{
    Q_OBJECT

public:
    static constexpr const char* TITLE_KEY = "BROWSE";

    explicit BrowseContentController(const CatalogueContext& context, QWidget* parent = nullptr);
};

} // namespace ZORBEL

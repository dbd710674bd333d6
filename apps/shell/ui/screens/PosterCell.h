#pragma once

// One story's poster in a catalogue screen: the poster image, or a black card with the story's
// name a third of the way down when no poster is at hand; a hidden "premium" strip along the
// bottom; optionally the flat download bar. Built once per story and kept by the screen's poster
// map; the cell carries the drop shadow its parent paints.

#include "shell/ui/kit/View.h"

#include <QRectF>

class QLabel;

namespace ZORBEL
{

class CatalogueImageView;
class SizeableProgressView;
class Story;
struct CatalogueContext;

class PosterCell : public View
{
    Q_OBJECT

public:
    static constexpr double NAME_ALPHA = 0.54;
    static constexpr double SHADOW_ALPHA = 0.6;
    static constexpr int PROGRESS_GREY = 105;
    static constexpr double PROGRESS_ALPHA = 0.4;

    // frame's size is the poster's; namePointSize the largest size of the name on a black card.
    PosterCell(const Story& story, const QRectF& frame, const CatalogueContext& context, double namePointSize,
               bool withProgressBar, QWidget* parent = nullptr);

    // Shows or hides the bar; nothing without one.
    void showProgressView(bool show);
    // Strictly between 0 and 1 shows the bar at that fraction; anything else hides it.
    void setProgress(double progress);
    void showPremiumBanner(bool show);

    CatalogueImageView* posterView() const { return m_posterView; }
    // None when the poster image was at hand.
    QLabel* storyName() const { return m_storyName; }
    QLabel* premiumBanner() const { return m_premiumBanner; }
    // None in a cell without a bar.
    SizeableProgressView* progressView() const { return m_progressView; }

private:
    CatalogueImageView* m_posterView;               // child
    QLabel* m_storyName = nullptr;                  // child of m_posterView
    QLabel* m_premiumBanner;                        // child
    SizeableProgressView* m_progressView = nullptr; // child
};

} // namespace ZORBEL

#pragma once

// The round button of the details screen that downloads, stops or plays a story: a progress ring
// around the state's image, a spinner while the story installs, the download size under the
// download image and a "free for a limited time" ribbon below. One press handler whatever the
// state: the details screen decides what a press means.

#include "shell/core/ActionButtonState.h"
#include "shell/ui/kit/View.h"

#include <QImage>

#include <cstdint>
#include <functional>

class QLabel;

namespace ZORBEL
{

class Bundle;
class ButtonProgressView;
class ContentResourceObj;
class Strings;
struct MetaDataItem;

class UIStoryActionButton : public View
{
    Q_OBJECT

public:
    UIStoryActionButton(const Bundle& bundle, const Strings& strings, std::function<void()> pressHandler,
                        QWidget* parent = nullptr);

    // The size text shown with the download image from the next state change on.
    void setStoryData(const QString& storySize);
    // Shows and spins the indicator and refuses presses, or the reverse.
    void showWorkingIndicator(bool show);
    void setDownloadProgress(double progress);
    void showFreeBanner(bool show);
    // resource: the package, none counting as not installed; item: without one the colours stay.
    void setButtonImageByState(std::int64_t state, const ContentResourceObj* resource,
                               const MetaDataItem* item);
    void layoutSubviews(const QRectF& frame);

    // What the button shows now.
    EActionImage image() const { return m_image; }
    double imageBottomInset() const { return m_imageBottomInset; }
    double progress() const;
    QColor trackColour() const { return m_trackColour; }
    QColor circleColour() const { return m_circleColour; }
    bool ribbonShown() const;
    bool sizeLabelShown() const;
    QString sizeText() const;
    bool workingIndicatorShown() const;
    bool workingIndicatorSpinning() const;
    bool pressable() const;
    ButtonProgressView* playButton() const { return m_playButton; }

private:
    void onButtonPress();

    std::function<void()> m_pressHandler;
    QImage m_playImage;
    QImage m_downloadImage;
    QImage m_pauseDownloadImage;
    QImage m_bannerImage;
    ButtonProgressView* m_playButton; // children, owned by the widget tree
    View* m_workingIndicator;
    View* m_freeView;
    QLabel* m_freeText;
    View* m_sizeView;
    QLabel* m_sizeText;
    EActionImage m_image = ACTION_IMAGE_DOWNLOAD;
    double m_imageBottomInset = 13;
    QColor m_trackColour = Qt::transparent;
    QColor m_circleColour = Qt::transparent;
    bool m_showFreeBanner = false;
    QString m_storySizeString;
};

} // namespace ZORBEL

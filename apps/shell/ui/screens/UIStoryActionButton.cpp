/*
 * Builds the details screen's action button from a ring button with a spinner inside it, a ribbon
 * image with its text, and a size holder with its label. setButtonImageByState asks
 * actionButtonLook for the look of a state and applies it to the children: the image, ring
 * colours, progress, ribbon, size label, spinner and whether presses are taken. layoutSubviews
 * places the children for a frame, and text fitting uses the widths it sets. The ribbon shows only
 * when showFreeBanner asked for it and the look allows it. The size label takes the string last
 * given to setStoryData, and every press from the ring goes to the one press handler.
 */
#include "shell/ui/screens/UIStoryActionButton.h"

#include "shell/core/MetaData.h"
#include "shell/core/ModelObjects.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/screens/DetailsImages.h"
#include "shell/ui/screens/ImageView.h"
#include "shell/ui/views/ProgressViews.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace ZORBEL
{

namespace
{
// Alpha is left at full, so metadata colours are always opaque.
QColor toColour(const Rgb& rgb)
{
    return QColor(rgb.r, rgb.g, rgb.b);
}

// The ring button with the state's image drawn over it, raised by the bottom inset.
class ImageProgressButton : public ButtonProgressView
{
public:
    using ButtonProgressView::ButtonProgressView;

    // A null image leaves only the ring and disc painted.
    void setImage(const QImage& image, double bottomInset)
    {
        m_image = image;
        m_bottomInset = bottomInset;
        update();
    }

protected:
    void paintContent(QPainter& painter) override
    {
        ButtonProgressView::paintContent(painter);
        if (m_image.isNull())
        {
            return;
        }
        // The image is centred in the area above the inset. With an inset of 13 on a button 60
        // high, the area is 47 high and the image's centre sits at y 23.5 rather than 30.
        const QRectF area(0, 0, width(), height() - m_bottomInset);
        const QSizeF size(m_image.size());
        // Drawn at the image's own size, not scaled to the button.
        painter.drawImage(QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size),
                          m_image);
    }

private:
    QImage m_image;
    double m_bottomInset = 0;
};

// A large white spinner: twelve spokes turning once a second on the animation clock.
class ActivityIndicator : public View
{
public:
    // A loop count of -1 repeats forever, and each value change repaints. Being transparent for
    // mouse events lets presses fall through to the ring button underneath.
    explicit ActivityIndicator(QWidget* parent) : View(parent)
    {
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(1.0);
        m_turn.setDuration(1000);
        m_turn.setLoopCount(-1);
        QObject::connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void startAnimating() { m_turn.start(); }
    void stopAnimating() { m_turn.stop(); }
    bool isAnimating() const { return m_turn.state() == QAbstractAnimation::Running; }

protected:
    void paintContent(QPainter& painter) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        // The platform's large indicator scaled by 1.5.
        const double radius = 0.5 * 37 * 1.5 / 2;
        // Maps the turn's value, 0 to 1, onto the spoke index 0 to 11; a value of 0.5 gives lead
        // 6.
        const int lead = static_cast<int>(std::floor(m_turn.currentValue().toDouble() * 12));
        painter.translate(width() / 2.0, height() / 2.0);
        for (int spoke = 0; spoke < 12; ++spoke)
        {
            QColor colour(Qt::white);
            // The spoke just before lead gets alpha 1.0 and lead itself gets 0.25, with each later
            // spoke brighter by 0.75/11. For lead 6, spoke 5 is 1.0, spoke 6 is 0.25 and spoke 7
            // is about 0.32.
            colour.setAlphaF(static_cast<float>(0.25 + 0.75 * ((spoke - lead + 12) % 12) / 11.0));
            painter.setPen(QPen(colour, 3.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius));
            // Twelve 30-degree turns make one full circle, starting from the spoke pointing up.
            painter.rotate(30);
        }
    }

private:
    QVariantAnimation m_turn;
};

// Shrinks the label's font until its text fits its width, as a label that adjusts its font size.
void shrinkToFit(QLabel* label, double pointSize)
{
    // Steps down by half a point from the given size and stops at 4 points even if the text is
    // still too wide. It reads the label's current width, so the label's geometry must be set
    // first.
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    while (font.pointSizeF() > 4 && QFontMetricsF(font).horizontalAdvance(label->text()) > label->width())
    {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    label->setFont(font);
}

// The starting sizes for the size and ribbon labels before shrinkToFit reduces them.
constexpr double SIZE_POINTS = 14;
constexpr double FREE_POINTS = 10;
} // namespace

// The ring starts with the download image and the default inset of 13. Children get empty frames
// until layoutSubviews sizes them.
UIStoryActionButton::UIStoryActionButton(const Bundle& bundle, const Strings& strings,
                                         std::function<void()> pressHandler, QWidget* parent)
    : View(parent), m_pressHandler(std::move(pressHandler)), m_playImage(bundleImage(bundle, "PlayImage")),
      m_downloadImage(bundleImage(bundle, "DownloadImage")),
      m_pauseDownloadImage(bundleImage(bundle, "StopDownloadImage")),
      m_bannerImage(bundleImage(bundle, "FreeBanner"))
{
    auto* button = new ImageProgressButton(QRectF(), this);
    button->setLineWidth(3);
    button->setImage(m_downloadImage, m_imageBottomInset);
    m_playButton = button;
    connect(m_playButton, &View::tapped, this, &UIStoryActionButton::onButtonPress);

    // As a child of the ring button, the spinner sits over it; it stays hidden until a state or
    // showWorkingIndicator shows it.
    auto* indicator = new ActivityIndicator(m_playButton);
    indicator->hide();
    m_workingIndicator = indicator;

    // The ribbon ignores the mouse and stays hidden until a look and showFreeBanner both allow it.
    auto* free = new ImageView(this);
    free->setImage(m_bannerImage);
    free->setAttribute(Qt::WA_TransparentForMouseEvents);
    free->hide();
    m_freeView = free;
    // The text is a child of the ribbon, so its geometry is in the ribbon's coordinates.
    m_freeText = new QLabel(QString::fromStdString(strings.get("FREE_LIMITED_TIME")), m_freeView);
    m_freeText->setTextFormat(Qt::PlainText);
    m_freeText->setAlignment(Qt::AlignCenter);
    m_freeText->setFont(regularFont(FREE_POINTS));
    m_freeText->setStyleSheet(QStringLiteral("color: #a9a9a9; background: transparent"));

    // Transparent for mouse events, so presses on the size holder reach the ring beneath it. The
    // initial "0" is replaced the first time a state shows the size.
    m_sizeView = new View(this);
    m_sizeView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_sizeText = new QLabel(QStringLiteral("0"), m_sizeView);
    m_sizeText->setTextFormat(Qt::PlainText);
    m_sizeText->setAlignment(Qt::AlignCenter);
    m_sizeText->setFont(regularFont(SIZE_POINTS));
    m_sizeText->setStyleSheet(QStringLiteral("color: white; background: transparent"));
}

void UIStoryActionButton::setStoryData(const QString& storySize)
{
    // Only stored: the label changes on the next setButtonImageByState that shows the size.
    m_storySizeString = storySize;
}

void UIStoryActionButton::showWorkingIndicator(bool show)
{
    auto* indicator = static_cast<ActivityIndicator*>(m_workingIndicator);
    indicator->setVisible(show);
    if (show)
    {
        // Raised so it paints above the ring button's other children.
        indicator->raise();
        indicator->startAnimating();
    }
    else
    {
        indicator->stopAnimating();
    }
    // Hiding the spinner here re-enables presses whatever the current look said.
    m_playButton->setEnabled(!show);
}

void UIStoryActionButton::setDownloadProgress(double progress)
{
    // Passed straight to the ring without clamping.
    m_playButton->setProgress(progress);
}

void UIStoryActionButton::showFreeBanner(bool show)
{
    m_freeView->setVisible(show);
    // Kept so later state changes can honour it; showing it now does not check the current look.
    m_showFreeBanner = show;
}

void UIStoryActionButton::setButtonImageByState(std::int64_t state, const ContentResourceObj* resource,
                                                const MetaDataItem* item)
{
    // Hidden first, so the size shows only when the new look asks for it.
    m_sizeView->hide();
    // A null resource counts as not installed.
    const ActionButtonLook look = actionButtonLook(resource && resource->local(), state);
    m_image = look.image;
    m_imageBottomInset = look.imageBottomInset;
    // Any image other than play or download maps to the stop-download image.
    const QImage& image = look.image == ACTION_IMAGE_PLAY       ? m_playImage
                          : look.image == ACTION_IMAGE_DOWNLOAD ? m_downloadImage
                                                                : m_pauseDownloadImage;
    static_cast<ImageProgressButton*>(m_playButton)->setImage(image, look.imageBottomInset);
    if (item)
    {
        // RING_COLOUR_CLEAR, and any value not in the switch, gives transparent.
        const auto colour = [item](ERingColour which)
        {
            switch (which)
            {
            case RING_COLOUR_PLAY:
                return toColour(item->buttonColorPlay);
            case RING_COLOUR_STOP:
                return toColour(item->buttonColorStop);
            case RING_COLOUR_PROGRESS_BACKGROUND:
                return toColour(item->progressBGColor);
            case RING_COLOUR_CLEAR:
                break;
            }
            return QColor(Qt::transparent);
        };
        m_trackColour = colour(look.trackColour);
        m_circleColour = colour(look.circleColour);
        m_playButton->setTrackColor(m_trackColour);
        m_playButton->setCircleColor(m_circleColour);
    }
    m_playButton->setProgress(look.progress);
    // Any other ribbon value, or RIBBON_SHOWN_IF_WANTED without a prior showFreeBanner(true),
    // leaves the ribbon as it was.
    if (look.ribbon == RIBBON_HIDDEN)
    {
        m_freeView->hide();
    }
    else if (look.ribbon == RIBBON_SHOWN_IF_WANTED && m_showFreeBanner)
    {
        m_freeView->show();
    }
    if (look.sizeLabelShown)
    {
        m_sizeText->setText(m_storySizeString);
        // Refitted on each change because the new string may be wider than the last.
        shrinkToFit(m_sizeText, SIZE_POINTS);
        m_sizeView->show();
    }
    auto* indicator = static_cast<ActivityIndicator*>(m_workingIndicator);
    indicator->setVisible(look.spinner);
    if (look.spinner)
    {
        indicator->raise();
        indicator->startAnimating();
    }
    else
    {
        indicator->stopAnimating();
    }
    // A later showWorkingIndicator call overrides this.
    m_playButton->setEnabled(look.enabled);
    update();
}

void UIStoryActionButton::layoutSubviews(const QRectF& frame)
{
    setFrame(frame);
    const double w = frame.width();
    const double h = frame.height();
    m_playButton->setFrame(QRectF(0, 0, w, h));
    m_workingIndicator->setFrame(QRectF(0, 1, w, h));
    const double ribbonWidth = 2 * w;
    const double ribbonHeight = m_bannerImage.isNull() ? 0
                                                       : ribbonWidth * m_bannerImage.height() /
                                                             static_cast<double>(m_bannerImage.width());
    m_freeView->setFrame(
        QRectF(w / 2 - ribbonWidth / 2, h + 5 - ribbonHeight / 2, ribbonWidth, ribbonHeight));
    const double textHeight = ribbonHeight / 2;
    // The text takes the middle half of the ribbon's height; with the numbers above, that is y 5
    // and 10 high.
    m_freeText->setGeometry(
        QRectF(0, ribbonHeight / 2 - textHeight / 2, ribbonWidth, textHeight).toAlignedRect());
    shrinkToFit(m_freeText, FREE_POINTS);
    // The size holder is 30 wide and 70 high, centred 10 below the button's centre.
    m_sizeView->setFrame(QRectF(w / 2 - 15, h / 2 + 10 - 35, 30, 70));
    // The label is 35 high in the middle of the 70-high holder, so its centre lies 10 below the
    // button's centre.
    m_sizeText->setGeometry(QRectF(0, 35 - 17.5, 30, 35).toAlignedRect());
    shrinkToFit(m_sizeText, SIZE_POINTS);
}

double UIStoryActionButton::progress() const
{
    return m_playButton->progress();
}

bool UIStoryActionButton::ribbonShown() const
{
    // isHidden reports the view's own flag, so this stays true while the ribbon is set shown even
    // if the whole button is not on screen.
    return !m_freeView->isHidden();
}

bool UIStoryActionButton::sizeLabelShown() const
{
    return !m_sizeView->isHidden();
}

QString UIStoryActionButton::sizeText() const
{
    return m_sizeText->text();
}

bool UIStoryActionButton::workingIndicatorShown() const
{
    return !m_workingIndicator->isHidden();
}

bool UIStoryActionButton::workingIndicatorSpinning() const
{
    // The cast holds because the constructor always stores an ActivityIndicator here.
    return static_cast<const ActivityIndicator*>(m_workingIndicator)->isAnimating();
}

bool UIStoryActionButton::pressable() const
{
    return m_playButton->isEnabled();
}

void UIStoryActionButton::onButtonPress()
{
    // With an empty handler a press does nothing.
    if (m_pressHandler)
    {
        m_pressHandler();
    }
}

} // namespace ZORBEL

/*
 * Fills and lays out the description block. The constructor makes the title, director and summary
 * labels, a rule and five labelled rows, with only the size row visible. setStoryData sets the
 * background and texts, and shows each of the other four rows only when its value is non-empty.
 * layoutSubviews stacks the title, director, rule and summary from the top, then lets
 * descriptionRowsLayout place the visible rows under the summary and give the block's height.
 */
#include "shell/ui/screens/UIStoryDescriptionView.h"

#include "shell/core/DetailsLayout.h"
#include "shell/core/MetaData.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/TextFit.h"
#include "shell/ui/screens/TupleItemView.h"

#include <QLabel>

namespace ZORBEL
{

namespace
{
// A word-wrapped plain-text label, white at the given alpha.
QLabel* makeTextView(QWidget* parent, const QFont& font, double alpha)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    QColor colour(Qt::white);
    colour.setAlphaF(static_cast<float>(alpha));
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Keys in ERow order, so index 3 (ROW_SIZE) looks up "SIZE".
constexpr const char* ROW_TITLES[UIStoryDescriptionView::ROW_COUNT] = {"STUDIO", "GENRE", "RELEASE_DATE",
                                                                       "SIZE", "LANGUAGE"};
} // namespace

UIStoryDescriptionView::UIStoryDescriptionView(const Strings& strings, QWidget* parent)
    : View(parent), m_strings(strings)
{
    m_titleView = makeTextView(this, mediumFont(30), 1.0);
    m_directorView = makeTextView(this, regularFont(16), 0.87);
    m_horizontalRule = new View(this);
    m_horizontalRule->setBackgroundColor(QColor(0, 0, 0, 26));
    m_summaryView = makeTextView(this, regularFont(16), 0.87);
    QColor rowColour(Qt::white);
    rowColour.setAlphaF(0.87f);
    for (int i = 0; i < ROW_COUNT; ++i)
    {
        auto* row =
            new TupleItemView(TUPLE_STYLE_SIDE_BY_SIDE, qs(m_strings.get(ROW_TITLES[i])), QString(), this);
        row->setTitleColor(rowColour);
        row->setTextColor(rowColour);
        // setStoryData never hides the size row, so it stays shown.
        row->setVisible(i == ROW_SIZE);
        m_rows[static_cast<std::size_t>(i)] = row;
    }
}

void UIStoryDescriptionView::setStoryData(const MetaDataItem& item, const QString& storySize)
{
    // The background is opaque, taken from the item's colour.
    setBackgroundColor(QColor(item.backgroundColor.r, item.backgroundColor.g, item.backgroundColor.b));
    m_titleView->setText(qs(item.name));
    // The localised text carries any blank between itself and the name.
    m_directorView->setText(qs(m_strings.get("DIRECTED_BY")) + qs(item.director));
    m_summaryView->setText(qs(item.summary));
    // The size row is left out here; its text comes from storySize.
    const std::pair<ERow, const std::string*> values[] = {
        {ROW_STUDIO, &item.studio},
        {ROW_GENRE, &item.genre},
        {ROW_RELEASED, &item.releaseDate},
        {ROW_LANGUAGE, &item.language},
    };
    for (const auto& [which, value] : values)
    {
        TupleItemView* shown = row(which);
        // An empty value hides the row so the layout gives it no room.
        if (value->empty())
        {
            shown->hide();
        }
        else
        {
            shown->setTextString(qs(*value));
            shown->show();
        }
    }
    setStorySizeString(storySize);
}

void UIStoryDescriptionView::setStorySizeString(const QString& storySize)
{
    row(ROW_SIZE)->setTextString(storySize);
}

QRectF UIStoryDescriptionView::layoutSubviews(const QRectF& frame)
{
    setFrame(frame);
    const double w = frame.width();
    // The 20-point height is only a start; setFitRectY supplies the title's height.
    m_titleView->setGeometry(QRectF(12, 15, w - 24, 20).toAlignedRect());
    const QRectF title = setFitRectY(m_titleView);
    // The director starts at the title's bottom, with the title's x and width.
    m_directorView->setGeometry(
        QRectF(title.x(), title.bottom(), title.width(), title.height()).toAlignedRect());
    const QRectF director = setFitRectY(m_directorView);
    // The rule sits 15 below the director and the summary 16 below the rule's top. A director
    // bottom of 80 puts the rule at 95 and the summary at 111.
    double nextY = director.bottom() + 15;
    m_horizontalRule->setFrame(QRectF(0, nextY, w, 1));
    nextY += 16;
    m_summaryView->setGeometry(
        QRectF(director.x(), nextY, director.width(), director.height()).toAlignedRect());
    const QRectF summary = setFitRectY(m_summaryView);

    // A row's height depends on its width only: each shown row lays itself out, then the stacking
    // rule places them.
    std::vector<DescriptionRow> rows;
    for (TupleItemView* shown : m_rows)
    {
        // Hidden rows are still pushed, with visible false, so indices in rows match m_rows and
        // layout.rowY.
        const bool visible = !shown->isHidden();
        if (visible)
        {
            // The 10-point height and y of 0 are placeholders; resizeViews works out the height
            // for this width.
            shown->setFrame(QRectF(summary.x(), 0, summary.width(), 10));
            shown->resizeViews();
        }
        rows.push_back({visible, static_cast<double>(shown->getViewHeight())});
    }
    const DescriptionRowsLayout layout = descriptionRowsLayout(summary.bottom(), rows);
    for (std::size_t i = 0; i < m_rows.size(); ++i)
    {
        // A row with no position keeps its old frame.
        if (layout.rowY[i])
        {
            // As tall as its texts: a widget clips its children, and a side-by-side row keeps the
            // height it was given.
            m_rows[i]->setFrame(
                QRectF(summary.x(), *layout.rowY[i], summary.width(), m_rows[i]->getViewHeight()));
        }
    }
    // The height is the one descriptionRowsLayout reports for the stacked rows.
    const QRectF result(frame.x(), frame.y(), w, layout.height);
    setFrame(result);
    return result;
}

} // namespace ZORBEL

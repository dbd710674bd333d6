#pragma once

// The text block of the details screen: title, director, a thin rule, the summary and up to five
// labelled rows (studio, genre, release date, size, language). Rows without a value are hidden
// and take no room; the size row always shows.

#include "shell/ui/kit/View.h"

#include <array>

class QLabel;

namespace ZORBEL
{

class Strings;
class TupleItemView;
struct MetaDataItem;

class UIStoryDescriptionView : public View
{
    Q_OBJECT

public:
    static constexpr int ROW_COUNT = 5;
    enum ERow : int
    {
        ROW_STUDIO = 0,
        ROW_GENRE = 1,
        ROW_RELEASED = 2,
        ROW_SIZE = 3,
        ROW_LANGUAGE = 4,
    };

    explicit UIStoryDescriptionView(const Strings& strings, QWidget* parent = nullptr);

    void setStoryData(const MetaDataItem& item, const QString& storySize);
    void setStorySizeString(const QString& storySize);
    // Lays the block out at the frame's position and width; returns the frame it takes.
    QRectF layoutSubviews(const QRectF& frame);

    QLabel* titleView() const { return m_titleView; }
    QLabel* directorView() const { return m_directorView; }
    QLabel* summaryView() const { return m_summaryView; }
    View* horizontalRule() const { return m_horizontalRule; }
    TupleItemView* row(ERow row) const { return m_rows[static_cast<std::size_t>(row)]; }

private:
    const Strings& m_strings; // not owned
    QLabel* m_titleView;      // children, owned by the widget tree
    QLabel* m_directorView;
    View* m_horizontalRule;
    QLabel* m_summaryView;
    std::array<TupleItemView*, ROW_COUNT> m_rows{};
};

} // namespace ZORBEL

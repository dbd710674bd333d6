#pragma once

// The credits block at the bottom of the details screen: a heading and the story's credits with
// their bold runs, sized to its content.

#include "shell/ui/kit/View.h"

class QLabel;

namespace ZORBEL
{

class Strings;
struct MetaDataItem;

class UIStoryCreditsView : public View
{
    Q_OBJECT

public:
    explicit UIStoryCreditsView(const Strings& strings, QWidget* parent = nullptr);

    // An item without credits text (or with an empty one) shows the "coming soon" text.
    void setStoryData(const MetaDataItem& item);
    // Takes the frame's position and width; returns the frame its content needs.
    QRectF layoutSubviews(const QRectF& frame);

    QLabel* creditsTitle() const { return m_creditsTitle; }
    QLabel* creditsList() const { return m_creditsList; }

private:
    const Strings& m_strings; // not owned
    QLabel* m_creditsTitle;   // children, owned by the widget tree
    QLabel* m_creditsList;
};

} // namespace ZORBEL

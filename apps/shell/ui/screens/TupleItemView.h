#pragma once

// One title and text pair as two read-only text views, stacked (style 0) or side by side (style 1,
// the title followed by ":"), reporting the height it needs so that its owner can stack rows.
// Links in the text (web and mail addresses only) are underlined and open when clicked.

#include "shell/ui/kit/View.h"

class QLabel;

namespace ZORBEL
{

enum ETupleStyle : int
{
    TUPLE_STYLE_STACKED = 0,
    TUPLE_STYLE_SIDE_BY_SIDE = 1,
};

class TupleItemView : public View
{
    Q_OBJECT

public:
    explicit TupleItemView(int style = TUPLE_STYLE_STACKED, const QString& title = QString(),
                           const QString& text = QString(), QWidget* parent = nullptr);
    // Gives the view and both text views the frame's size first, and relayouts at the end.
    TupleItemView(const QRectF& frame, int style, const QString& title, const QString& text,
                  QWidget* parent = nullptr);

    void setTitleString(const QString& title);
    void setTextString(const QString& text);
    void setTitleColor(const QColor& colour);
    void setTextColor(const QColor& colour);
    // Stored only; the next string change relayouts.
    void setViewStyle(int style) { m_viewStyle = style; }
    int viewStyle() const { return m_viewStyle; }

    void resizeViews();
    int getViewHeight() const { return m_viewHeight; }
    QLabel* getTitleView() const { return m_title; }
    QLabel* getTextView() const { return m_text; }
    const QString& titleString() const { return m_titleString; }
    const QString& textString() const { return m_textString; }

private:
    void createViews();
    void applyText();
    void onLinkActivated(const QString& link);

    QLabel* m_title = nullptr; // children, owned by the widget tree
    QLabel* m_text = nullptr;
    QString m_titleString;
    QString m_textString;
    int m_viewStyle = TUPLE_STYLE_STACKED;
    int m_viewHeight = 0;
    QColor m_titleColor = Qt::white;
    QColor m_textColor = Qt::white;
};

} // namespace ZORBEL

#pragma once

// The feedback form: a button that hands a pre-filled mail (subject, the makers' address, a
// question text and a summary of the device) to the user's mail program through a mailto:
// address, and the same device summary as plain text under it.

#include "shell/core/FeedbackReport.h"
#include "shell/ui/screens/MenuItemViewController.h"

#include <functional>
#include <string>

class QLabel;

namespace ZORBEL
{

class ImageButton;
class ScrollView;
class Strings;

class SendFeedbackViewController : public MenuItemViewController
{
    Q_OBJECT

public:
    static constexpr const char* FEEDBACK_ADDRESS = "feedback@glintway.example";
    static constexpr const char* SHARE_IMAGE = "ShareImage";

    // Fills in the machine, system and disk facts of a summary.
    using FactsReader = std::function<void(DeviceSummary&)>;

    // strings outlives the screen. Without readFacts the running system is asked (uname, and the
    // file system holding the home directory).
    explicit SendFeedbackViewController(const Strings& strings, FactsReader readFacts = {},
                                        QWidget* parent = nullptr);

    // Freezes and frees the form; the bar's menu button stays usable.
    void setViewEnabled(bool enabled) override;

    // The five-line HTML summary of the application and the device, read now.
    std::string getPlatformDetails() const;
    // Hands the mail to the user's mail program; false (with a log line) when nothing opened it.
    bool sendFeedbackEmail();
    // The mailto: address sendFeedbackEmail opens.
    std::string feedbackMailUrl() const;

    ScrollView* scrollView() const { return m_scrollView; }
    ImageButton* feedbackButton() const { return m_button; }
    QLabel* summary() const { return m_summary; }

protected:
    void layoutSubviews() override;

private:
    const Strings& m_strings;
    FactsReader m_readFacts;
    ScrollView* m_scrollView;
    ImageButton* m_button; // in m_scrollView
    View* m_divider;       // in m_scrollView
    QLabel* m_summary;     // in m_scrollView
};

} // namespace ZORBEL

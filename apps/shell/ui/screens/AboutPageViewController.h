#pragma once

// The about page: an introduction, the version with its build time, and four entries (website,
// terms, privacy, open-source notices). A link tapped in an entry first asks whether to leave the
// application; only "OK" opens it, outside the application.

#include "shell/ui/kit/Controls.h"
#include "shell/ui/screens/MenuItemViewController.h"

#include <QLocale>
#include <QPointer>
#include <QUrl>

#include <optional>

class QLabel;

namespace ZORBEL
{

class Bundle;
class ScrollView;
class Strings;
class TupleItemView;

class AboutPageViewController : public MenuItemViewController
{
    Q_OBJECT

public:
    // strings and bundle outlive the page; locale chooses the terms and privacy addresses.
    AboutPageViewController(const Strings& strings, const Bundle& bundle, const QLocale& locale = QLocale(),
                            QWidget* parent = nullptr);

    void setViewEnabled(bool enabled) override;

    // Asks whether to leave the application for url; the entry never opens it itself.
    void shouldInteractWithUrl(const QUrl& url);
    // The open question, or none.
    AlertController* leavingAlert() const { return m_alert; }

    // The text of the bundle's "<name>.txt"; none (with a log line) when it cannot be read.
    static std::optional<QString> getFileContents(const Bundle& bundle, const QString& name);

    ScrollView* scrollView() const { return m_scrollView; }
    QLabel* introduction() const { return m_introduction; }
    QLabel* versionLine() const { return m_version; }
    TupleItemView* websiteEntry() const { return m_website; }
    TupleItemView* termsEntry() const { return m_terms; }
    TupleItemView* privacyEntry() const { return m_privacy; }
    TupleItemView* openSourceEntry() const { return m_openSource; }

protected:
    void layoutSubviews() override;

private:
    TupleItemView* addEntry(const QString& title, const QString& text);

    const Strings& m_strings;
    ScrollView* m_scrollView;
    QLabel* m_introduction;             // in m_scrollView
    QLabel* m_version;                  // in m_scrollView
    View* m_divider;                    // in m_scrollView
    TupleItemView* m_website = nullptr; // in m_scrollView
    TupleItemView* m_terms = nullptr;
    TupleItemView* m_privacy = nullptr;
    TupleItemView* m_openSource = nullptr;
    QPointer<AlertController> m_alert;
};

} // namespace ZORBEL

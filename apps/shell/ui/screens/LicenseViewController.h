#pragma once

// The licence page: the terms of service, the privacy text and the open-source notices, each a
// titled entry. Links in them open outside the application at once.

#include "shell/ui/screens/MenuItemViewController.h"

namespace ZORBEL
{

class Bundle;
class ScrollView;
class Strings;
class TupleItemView;

class LicenseViewController : public MenuItemViewController
{
    Q_OBJECT

public:
    // strings and bundle outlive the page.
    LicenseViewController(const Strings& strings, const Bundle& bundle, QWidget* parent = nullptr);

    void setViewEnabled(bool enabled) override;

    ScrollView* scrollView() const { return m_scrollView; }
    TupleItemView* termsEntry() const { return m_terms; }
    TupleItemView* privacyEntry() const { return m_privacy; }
    TupleItemView* openSourceEntry() const { return m_openSource; }

protected:
    void layoutSubviews() override;

private:
    TupleItemView* addEntry(const QString& title, const QString& text);

    ScrollView* m_scrollView;
    TupleItemView* m_terms = nullptr; // in m_scrollView
    TupleItemView* m_privacy = nullptr;
    TupleItemView* m_openSource = nullptr;
};

} // namespace ZORBEL

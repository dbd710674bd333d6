#include "shell/ui/screens/StoryDetailsPush.h"

#include "shell/core/MetaData.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/screens/CatalogueContext.h"

#include <QLabel>
#include <QPointer>

namespace ZORBEL
{

namespace
{

constexpr int BACKGROUND_GREY = 50;
constexpr double NAME_POINT_SIZE = 24.0;

// Until the details screen exists: the story's name on the screens' grey; a tap goes back.
class StoryDetailsPlaceholder : public View
{
public:
    StoryDetailsPlaceholder(const QString& name, NavigationStack& stack) : m_stack(&stack)
    {
        setBackgroundColor(QColor(BACKGROUND_GREY, BACKGROUND_GREY, BACKGROUND_GREY));
        m_name = new QLabel(this);
        m_name->setTextFormat(Qt::PlainText);
        m_name->setAlignment(Qt::AlignCenter);
        m_name->setWordWrap(true);
        m_name->setFont(mediumFont(NAME_POINT_SIZE));
        m_name->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_name->setText(name);
        m_name->setObjectName(QStringLiteral("storyName"));
    }

protected:
    void resizeEvent(QResizeEvent*) override { m_name->setGeometry(rect().adjusted(20, 0, -20, 0)); }
    void onTap() override
    {
        if (m_stack && m_stack->top() == this)
        {
            m_stack->pop();
        }
    }

private:
    QPointer<NavigationStack> m_stack;
    QLabel* m_name;
};

QString displayName(const CatalogueContext& context, const Story& story)
{
    if (context.metaData)
    {
        if (const auto item = context.metaData->getItemById(story.getStoryId()))
        {
            return QString::fromStdString(item->name);
        }
    }
    return story.getMetaData() ? QString::fromStdString(story.getMetaData()->name()) : QString();
}

} // namespace

void pushStoryDetails(NavigationStack& stack, const CatalogueContext& context,
                      const std::shared_ptr<Story>& story, bool, bool)
{
    if (!story)
    {
        return;
    }
    stack.push(new StoryDetailsPlaceholder(displayName(context, *story), stack));
}

} // namespace ZORBEL

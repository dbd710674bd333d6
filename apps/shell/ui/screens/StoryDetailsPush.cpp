/*
 * Opens a story's details on a navigation stack. Without a details screen in the context, a grey
 * placeholder with the story's name is pushed instead, and tapping it pops it while it is still on
 * top. Otherwise the shared details screen is taken off any other stack where it is on top. It is
 * then given the story, the play flags and the collection's neighbours, pushed, and told it
 * appears. The neighbours object is a child of the collection, found again by object name so that
 * later pushes from the same collection reuse it.
 */
#include "shell/ui/screens/StoryDetailsPush.h"

#include "shell/core/MetaData.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/screens/CatalogueContext.h"
#include "shell/ui/screens/ContentCollectionController.h"
#include "shell/ui/screens/ContentDetailsViewController.h"
#include "shell/ui/screens/StoryActions.h"

#include <QLabel>
#include <QPointer>

namespace ZORBEL
{

namespace
{

constexpr int BACKGROUND_GREY = 50;
constexpr double NAME_POINT_SIZE = 24.0;

// Without the application's details screen: the story's name on the screens' grey; a tap goes
// back.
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
        // The stack is held by a QPointer, so it is null once the stack is gone. Only a
        // placeholder still on top pops, so a tap after another screen was pushed over it does
        // nothing.
        if (m_stack && m_stack->top() == this)
        {
            m_stack->pop();
        }
    }

private:
    QPointer<NavigationStack> m_stack;
    QLabel* m_name;
};

// The catalogue metadata's item for the story id comes first, then the story's own metadata name.
// With neither, the result is an empty string.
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

// The collection's order as the details screen's swipes see it; a child of the collection, so
// it lives exactly as long as the stories it answers from.
class CollectionNeighbours : public QObject, public StoryNeighbours
{
public:
    static constexpr const char* OBJECT_NAME = "storyNeighbours";

    explicit CollectionNeighbours(ContentCollectionController& collection)
        : QObject(&collection), m_collection(collection)
    {
        setObjectName(QString::fromLatin1(OBJECT_NAME));
    }

    // The collection's own, made on its first push.
    static CollectionNeighbours* of(ContentCollectionController& collection)
    {
        // Only direct children are searched. The cast rejects another kind of object that has the
        // same name, and in that case a new neighbours object is made.
        QObject* child =
            collection.findChild<QObject*>(QString::fromLatin1(OBJECT_NAME), Qt::FindDirectChildrenOnly);
        auto* neighbours = dynamic_cast<CollectionNeighbours*>(child);
        return neighbours ? neighbours : new CollectionNeighbours(collection);
    }

    std::shared_ptr<Story> getNextStory(const std::shared_ptr<Story>& story) override
    {
        return m_collection.getNextStory(story.get());
    }
    std::shared_ptr<Story> getPreviousStory(const std::shared_ptr<Story>& story) override
    {
        return m_collection.getPreviousStory(story.get());
    }

private:
    ContentCollectionController& m_collection;
};

} // namespace

void pushStoryDetails(NavigationStack& stack, ContentCollectionController& from,
                      const CatalogueContext& context, const std::shared_ptr<Story>& story,
                      bool playImmediately, bool resume)
{
    if (!story)
    {
        return;
    }
    ContentDetailsViewController* details = context.details;
    if (!details)
    {
        stack.push(new StoryDetailsPlaceholder(displayName(context, *story), stack));
        return;
    }
    // This returns only when the details screen is this stack's top. A details screen that is on
    // this stack but not its top falls through and is pushed anew.
    if (details->parentWidget() == &stack && stack.top() == details)
    {
        // Already showing (a second click during the fade).
        return;
    }
    // Still on the other catalogue screen's stack: it leaves that one first.
    if (auto* other = qobject_cast<NavigationStack*>(details->parentWidget());
        other && other->top() == details)
    {
        other->popDetaching();
    }
    // Neighbours are looked up in from, so the swipes follow the collection the viewer tapped in.
    // The same object serves as both arguments of setNeighbours.
    CollectionNeighbours* neighbours = CollectionNeighbours::of(from);
    details->setStory(story);
    details->setPlayImmediately(playImmediately, resume);
    details->setNeighbours(neighbours, neighbours);
    stack.push(details);
    details->viewWillAppear();
}

} // namespace ZORBEL

/*
 * Keeps a list widget with one line per story, showing every story or only the installed ones, in
 * step with the story listener calls. Stories enter m_stories through storyAdded and leave through
 * storyRemoved. Every listener call ends in refresh, which rebuilds m_rows from the filter and
 * rewrites the widget's texts to match, so widget row i always belongs to m_rows[i]. Download
 * progress is kept by handle in m_progress until the download state leaves downloading or
 * requested. A click maps the row back through m_rows to the choose function.
 */
#include "shell/ui/screens/StoryListController.h"

#include "shell/core/Strings.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/Style.h"

#include <QListWidget>

#include <algorithm>
#include <cmath>

namespace ZORBEL
{

namespace
{
constexpr double ROW_POINT_SIZE = 16.0;

bool installed(const Story& story)
{
    // Installed means the story's package resource at index 0 exists and is local.
    const std::shared_ptr<ContentResourceObj> package = story.getResource(ContentResource::TYPE_PACKAGE, 0);
    return package && package->local();
}
} // namespace

StoryListController::StoryListController(EFilter filter, const QString& menuTitleKey, const Strings& strings,
                                         ChooseFunction choose, QWidget* parent)
    : MenuItemViewController(parent), m_filter(filter), m_strings(strings), m_choose(std::move(choose)),
      m_list(new QListWidget(this))
{
    setMenuTitle(menuTitleKey);
    titleLabel()->setText(QString::fromStdString(strings.get(menuTitleKey.toStdString())));
    m_list->setFont(regularFont(ROW_POINT_SIZE));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: white; }"
                                         "QListWidget::item { padding: 10px; }"));
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { onActivated(m_list->row(item)); });
    // m_stories is still empty here, so the list stays empty until the first storyAdded.
    refresh();
}

QStringList StoryListController::lines() const
{
    QStringList texts;
    for (int row = 0; row < m_list->count(); ++row)
    {
        texts.push_back(m_list->item(row)->text());
    }
    return texts;
}

void StoryListController::layoutSubviews()
{
    m_list->setGeometry(contentFrame().toRect());
}

bool StoryListController::shows(const Story& story) const
{
    return m_filter == FILTER_ALL || installed(story);
}

QString StoryListController::lineOf(const Story& story) const
{
    const std::shared_ptr<StoryMetaDataObj>& metadata = story.getMetaData();
    QString line = metadata ? QString::fromStdString(metadata->name()) : QStringLiteral("…");
    QString state;
    switch (story.getStoryState())
    {
    case STORY_STATE_DOWNLOAD_REQUESTED:
    case STORY_STATE_DOWNLOADING:
    {
        double progress = 0.0;
        // With no entry for the handle, progress stays 0, so the line reads 0 % until the first
        // progress call. downloadProgress keeps one entry per handle. Example: progress 0.456
        // gives lround(45.6) = 46, shown as the downloading string followed by "46 %".
        for (const auto& [handle, value] : m_progress)
        {
            if (handle == story.getHandle())
            {
                progress = value;
            }
        }
        state = QStringLiteral("%1 %2 %")
                    .arg(QString::fromStdString(m_strings.get("DOWNLOADING")))
                    .arg(static_cast<int>(std::lround(progress * 100.0)));
        break;
    }
    case STORY_STATE_INSTALLING:
        state = QString::fromStdString(m_strings.get("INSTALLING"));
        break;
    default:
        // Outside downloading and installing, only installed stories get a state: resumable ones
        // get the RESUME string and the rest the INSTALLED string. Any other story shows its name
        // alone.
        if (installed(story))
        {
            state = QString::fromStdString(m_strings.get(story.isResumable() ? "RESUME" : "INSTALLED"));
        }
        break;
    }
    return state.isEmpty() ? line : line + QStringLiteral(" · ") + state;
}

void StoryListController::refresh()
{
    m_rows.clear();
    for (const std::shared_ptr<Story>& story : m_stories)
    {
        if (shows(*story))
        {
            m_rows.push_back(story);
        }
    }
    // Only the texts change in place, so that a selection and the scroll position stay.
    while (m_list->count() > static_cast<int>(m_rows.size()))
    {
        delete m_list->takeItem(m_list->count() - 1);
    }
    for (size_t row = 0; row < m_rows.size(); ++row)
    {
        const QString text = lineOf(*m_rows[row]);
        if (static_cast<int>(row) < m_list->count())
        {
            // Unchanged texts are left alone, so a progress call for one story rewrites only that
            // story's line.
            if (m_list->item(static_cast<int>(row))->text() != text)
            {
                m_list->item(static_cast<int>(row))->setText(text);
            }
        }
        else
        {
            m_list->addItem(text);
        }
    }
}

void StoryListController::onActivated(int row)
{
    // The row comes from the widget, so it is checked against m_rows. An empty choose function
    // ignores clicks.
    if (row >= 0 && row < static_cast<int>(m_rows.size()) && m_choose)
    {
        m_choose(m_rows[static_cast<size_t>(row)]);
    }
}

void StoryListController::storyAdded(const std::shared_ptr<Story>& story)
{
    m_stories.push_back(story);
    refresh();
}

void StoryListController::storyRemoved(std::int64_t storyId)
{
    // Every story with that id is removed, including one added twice.
    m_stories.erase(std::remove_if(m_stories.begin(), m_stories.end(),
                                   [storyId](const std::shared_ptr<Story>& story)
                                   { return story->getStoryId() == storyId; }),
                    m_stories.end());
    refresh();
}

void StoryListController::storyError(const std::shared_ptr<Story>&)
{
    refresh();
}

void StoryListController::storyMetadataUpdated(const std::shared_ptr<Story>&,
                                               const std::shared_ptr<StoryMetaDataObj>&)
{
    refresh();
}

void StoryListController::storyResourceUpdated(const std::shared_ptr<Story>&,
                                               const std::shared_ptr<ContentResourceObj>&)
{
    refresh();
}

void StoryListController::downloadState(const std::shared_ptr<Story>& story,
                                        const std::shared_ptr<ContentResourceObj>&, std::int64_t state)
{
    // Any state other than downloading or requested ends the download, so its progress entry is
    // dropped. A later download then starts its line at 0 %.
    if (state != STORY_STATE_DOWNLOADING && state != STORY_STATE_DOWNLOAD_REQUESTED)
    {
        m_progress.erase(std::remove_if(m_progress.begin(), m_progress.end(),
                                        [&](const auto& entry) { return entry.first == story->getHandle(); }),
                         m_progress.end());
    }
    refresh();
}

void StoryListController::downloadProgress(const std::shared_ptr<Story>& story,
                                           const std::shared_ptr<ContentResourceObj>&, double progress)
{
    bool found = false;
    for (auto& [handle, value] : m_progress)
    {
        if (handle == story->getHandle())
        {
            value = progress;
            found = true;
        }
    }
    if (!found)
    {
        m_progress.emplace_back(story->getHandle(), progress);
    }
    refresh();
}

void StoryListController::downloadError(const std::shared_ptr<Story>&,
                                        const std::shared_ptr<ContentResourceObj>&, std::int64_t)
{
    refresh();
}

} // namespace ZORBEL

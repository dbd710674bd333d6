#pragma once

// The poster cells of one catalogue screen, one per story id, each built on first display and
// kept until the screen drops it. The map owns the cells; the collection only borrows them as
// children while it shows them. A dropped cell is first hidden and taken out of the collection,
// then deleted on the next turn of the event loop, so that a paint or an animation already under
// way never reaches freed memory.

#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>

class QWidget;

namespace ZORBEL
{

class PosterCell;

class PosterCellMap
{
public:
    // holder: the screen; dropped cells wait under it for their deletion, so that the screen's
    // own end takes them along if it comes first.
    explicit PosterCellMap(QWidget* holder) : m_holder(holder) {}
    ~PosterCellMap();
    PosterCellMap(const PosterCellMap&) = delete;
    PosterCellMap& operator=(const PosterCellMap&) = delete;

    PosterCell* find(std::int64_t storyId) const;
    // Takes the cell; a cell already kept under the id is dropped.
    PosterCell* insert(std::int64_t storyId, std::unique_ptr<PosterCell> cell);
    // Nothing when no cell is kept under the id.
    void drop(std::int64_t storyId);
    // Drops every cell.
    void clear();
    std::size_t size() const { return m_cells.size(); }

private:
    void retire(PosterCell* cell);

    QWidget* m_holder; // not owned
    std::map<std::int64_t, QPointer<PosterCell>> m_cells;
};

} // namespace ZORBEL

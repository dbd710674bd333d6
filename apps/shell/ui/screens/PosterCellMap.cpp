/*
 * Keeps poster cells by story id behind QPointers, so a cell destroyed elsewhere reads as null.
 * drop, insert and clear all retire cells through hide, reparenting and deleteLater, while the
 * destructor deletes any remaining cells at once.
 */
#include "shell/ui/screens/PosterCellMap.h"

#include "shell/ui/screens/PosterCell.h"

namespace ZORBEL
{

PosterCellMap::~PosterCellMap()
{
    for (auto& [id, cell] : m_cells)
    {
        // A QPointer whose cell is already gone yields null, and deleting null does nothing.
        delete cell.data();
    }
}

PosterCell* PosterCellMap::find(std::int64_t storyId) const
{
    const auto it = m_cells.find(storyId);
    return it == m_cells.end() ? nullptr : it->second.data();
}

PosterCell* PosterCellMap::insert(std::int64_t storyId, std::unique_ptr<PosterCell> cell)
{
    // Any older cell under the same id is retired first, so the map never holds two cells for one
    // id.
    drop(storyId);
    PosterCell* kept = cell.release();
    m_cells.emplace(storyId, kept);
    return kept;
}

void PosterCellMap::drop(std::int64_t storyId)
{
    const auto it = m_cells.find(storyId);
    if (it == m_cells.end())
    {
        return;
    }
    PosterCell* cell = it->second.data();
    m_cells.erase(it);
    if (cell)
    {
        retire(cell);
    }
}

void PosterCellMap::clear()
{
    std::map<std::int64_t, QPointer<PosterCell>> cells;
    // Swapping into a local map empties m_cells before any cell is retired.
    cells.swap(m_cells);
    for (auto& [id, cell] : cells)
    {
        if (cell)
        {
            retire(cell.data());
        }
    }
}

void PosterCellMap::retire(PosterCell* cell)
{
    cell->hide();
    // Reparenting to the holder takes the cell out of the collection that was showing it.
    cell->setParent(m_holder);
    cell->deleteLater();
}

} // namespace ZORBEL

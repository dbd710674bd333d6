#pragma once

// The one way the catalogue screens open a story's details: the details screen is given the
// story and the two play flags, then faded in over the catalogue screen on its navigation stack.

#include <memory>

namespace ZORBEL
{

class ContentCollectionController;
class NavigationStack;
class Story;
struct CatalogueContext;

// playImmediately: play as soon as the screen shows; resume: that play resumes the story. The
// swipes on the details screen go to from's neighbours of story.
void pushStoryDetails(NavigationStack& stack, ContentCollectionController& from,
                      const CatalogueContext& context, const std::shared_ptr<Story>& story,
                      bool playImmediately, bool resume);

} // namespace ZORBEL

#pragma once

#include "core/String.h"
#include "core/TArray.h"
#include "libcontent/ContentRecords.h"
#include "libcontent/Version.h"

namespace ZORBEL
{
// The last show inventory received from the backend, "story-provider-manifest.xml" in the content
// root, so the catalogue can be shown at the next start before the network answers:
//
//   <provider-manifest version="1.0">
//       <story-provider version="1.4.0" size="N">
//           <show id="42" name="forest" version="1.0.0" date="..." price="..." size="..."
//                 download-size="..." flags-low="3" flags-hi="5">
//               <ui-style accent-color=".." credits-color=".." highlight-color=".." primary-color=".."
//                         text-color=".."/>
//               <uri type="package">https://...</uri>   (then poster, resume-banner, strings)
//               <bonus-item version="1"><uri type="preview">..</uri><uri type="image">..</uri></bonus-item>
//
// A 64-bit value is split into "<name>-low" and "<name>-hi"; an id above 32 bits adds "id-hi" to
// the low 32 bits in "id".
class StoryProviderManifest
{
public:
    // Files above this size are not loaded: the document is read whole into memory.
    static constexpr u64 MAX_FILE_SIZE = 16ull * 1024 * 1024;

    // Replaces the file whole; a failed write leaves the previous one.
    static bool write(const String& path, const Version& version, const TArray<glintway_show>& shows);
    static String print(const Version& version, const TArray<glintway_show>& shows);

    // Sets version and appends the shows read. False when the file cannot be loaded, its root's
    // first child is not "story-provider", or a show was skipped (no readable id or name) or
    // read only in part (a typeless "uri", an incomplete "bonus-item"); reading goes on after
    // such a show.
    static bool read(const String& path, Version& version, TArray<glintway_show>& shows);
};
} // namespace ZORBEL

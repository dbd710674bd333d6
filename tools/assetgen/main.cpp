// zorbel_assetgen: writes the demo story's textures, models and animations into a folder.
//
//   zorbel_assetgen OUTPUT_DIRECTORY

#include "assetgen/DemoAssets.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    // Help is recognised only as the single argument, so an output directory literally named
    // --help or -h cannot be given.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::printf(
            "Usage: %s OUTPUT_DIRECTORY\nWrites the demo story's textures (DDS), models and animations.\n",
            argv[0]);
        return 0;
    }
    if (argc != 2)
    {
        std::fprintf(stderr, "Usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        // Exit status 2 marks wrong usage and 1 a failed write, keeping the two apart for scripts.
        return 2;
    }
    std::string error;
    if (!ZORBEL::demoassets::writeAll(argv[1], error))
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}

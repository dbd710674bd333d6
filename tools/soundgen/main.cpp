// zorbel_soundgen: writes sounds generated in code (sines, chirps, noise from a fixed seed) as
// Ogg Vorbis and WAVE files.
//
//   zorbel_soundgen OUTPUT_DIRECTORY             the demo story's sounds, in OUTPUT_DIRECTORY/sounds
//   zorbel_soundgen --fixtures OUTPUT_DIRECTORY  the audio tests' Ogg files

#include "soundgen/SoundWriter.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::printf("Usage: %s [--fixtures] OUTPUT_DIRECTORY\n"
                    "Writes the demo story's sounds (sounds/bed.ogg, sounds/loop.ogg, sounds/click.wav) and\n"
                    "its synthetic head-related filter set (sounds/demo.hrtf),\n"
                    "or with --fixtures the audio tests' Ogg files.\n",
                    argv[0]);
        return 0;
    }
    const bool fixtures = argc == 3 && std::strcmp(argv[1], "--fixtures") == 0;
    if (argc != 2 && !fixtures)
    {
        std::fprintf(stderr, "Usage: %s [--fixtures] OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    std::string error;
    const bool written =
        fixtures ? soundgen::writeFixtures(argv[2], error) : soundgen::writeDemo(argv[1], error);
    if (!written)
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}

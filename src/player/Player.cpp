#include "player/Player.h"

namespace ZORBEL
{
Player* Player::s_instance = nullptr;

Player::Player()
{
    if (!s_instance)
        s_instance = this;
}

Player::~Player()
{
    // Only the process's player gives up the place; destroying another one must not leave the
    // event entry point without its player.
    if (s_instance == this)
        s_instance = nullptr;
}
} // namespace ZORBEL

/*
 * Opens a resizable SDL window with an OpenGL ES 3.0 context made through EGL and turns SDL's
 * input into HostEvents. create sets hints, starts the video subsystem and refuses drivers that
 * show nothing. It then makes the window and context and reads the renderer name; after the Impl
 * exists, any early return frees what was made through Impl's destructor. pollEvents keeps the
 * drag, turn and minimised flags in Impl between calls, so each press, release, minimise and
 * restore yields one event. Drawable sizes are asked of SDL on every call, so they follow resizes.
 */
#include "ferrowe/service/window/HostWindowSDL.h"

#include <GLES3/gl3.h>
#include <SDL.h>

#include <string>

namespace ZORBEL
{
struct HostWindowSDL::Impl
{
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // True while the left button is held: mouse motion then becomes TOUCH_MOVE for touch 0.
    bool dragging = false;
    // True while the right button is held: mouse motion then becomes TURN with the relative
    // movement.
    bool turning = false;
    // Pairs PAUSE with RESUME: a second minimise, or a restore without a minimise before it, adds
    // nothing.
    bool minimised = false;
    std::string renderer;

    // Releases the context before the window, then the video subsystem; create builds an Impl only
    // after SDL_InitSubSystem has succeeded, so each quit matches one init.
    ~Impl()
    {
        if (context)
            SDL_GL_DeleteContext(context);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

HostWindowSDL::HostWindowSDL(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

HostWindowSDL::~HostWindowSDL() = default;

std::unique_ptr<HostWindowSDL> HostWindowSDL::create(uint32_t width, uint32_t height, const char* title,
                                                     std::string& error)
{
    // The engine finds its context through EGL, so SDL must make it with EGL on X11 as well.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // The hints are set before SDL_InitSubSystem, since the video driver reads them while it
    // starts.
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    // A mouse is a mouse here: touches from it are made by the mapping below, not by SDL.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // With both directions off, a finger never yields mouse events and a mouse never yields finger
    // events, so no input arrives twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        error = std::string("no display (") + SDL_GetError() + ")";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // SDL falls back to drivers that show nothing (offscreen, dummy); only a real display is one,
    // unless the user chose the driver.
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    // A driver named in SDL_VIDEODRIVER is taken as given; otherwise only x11, wayland and KMSDRM
    // count, and any fallback fails here so the caller can suggest headless mode.
    if (!SDL_getenv("SDL_VIDEODRIVER") && name != "x11" && name != "wayland" && name != "KMSDRM")
    {
        error = "no display (SDL found only its \"" + name + "\" video driver)";
        return nullptr;
    }
    // These attributes apply to the window and context created next, so they must come before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    impl->window =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(width), int(height),
                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!impl->window)
    {
        error = std::string("cannot open a window (") + SDL_GetError() + ")";
        return nullptr;
    }
    impl->context = SDL_GL_CreateContext(impl->window);
    if (!impl->context || SDL_GL_MakeCurrent(impl->window, impl->context) != 0)
    {
        error = std::string("no OpenGL ES 3 context for the window (") + SDL_GetError() + ")";
        return nullptr;
    }
    // A swap interval of 1 ties present to the display's refresh.
    SDL_GL_SetSwapInterval(1);
    // Read now: once a story has stopped, the engine may leave no context current.
    if (const GLubyte* renderer = glGetString(GL_RENDERER))
        impl->renderer = reinterpret_cast<const char*>(renderer);
    return std::unique_ptr<HostWindowSDL>(new HostWindowSDL(std::move(impl)));
}

void HostWindowSDL::pollEvents(std::vector<HostEvent>& events)
{
    Impl& impl = *m_impl;
    int drawableWidth = 0;
    int drawableHeight = 0;
    // Read once before the queue is drained, because finger coordinates come normalised to 0..1
    // and are scaled by it; a size change in the same batch updates it for the fingers that
    // follow.
    SDL_GL_GetDrawableSize(impl.window, &drawableWidth, &drawableHeight);
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        switch (event.type)
        {
        case SDL_QUIT:
            events.push_back({EHostEvent::QUIT});
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_ESCAPE)
                events.push_back({EHostEvent::QUIT});
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_MINIMIZED && !impl.minimised)
            {
                impl.minimised = true;
                events.push_back({EHostEvent::PAUSE});
            }
            else if ((event.window.event == SDL_WINDOWEVENT_RESTORED ||
                      event.window.event == SDL_WINDOWEVENT_MAXIMIZED) &&
                     impl.minimised)
            {
                impl.minimised = false;
                events.push_back({EHostEvent::RESUME});
            }
            else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            {
                SDL_GL_GetDrawableSize(impl.window, &drawableWidth, &drawableHeight);
                // RESIZE carries drawable pixels, which with a high-DPI window can exceed the
                // window's size.
                events.push_back({EHostEvent::RESIZE, 0, float(drawableWidth), float(drawableHeight)});
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            // A second left press while already dragging gives no new TOUCH_BEGIN.
            if (event.button.button == SDL_BUTTON_LEFT && !impl.dragging)
            {
                impl.dragging = true;
                events.push_back({EHostEvent::TOUCH_BEGIN, 0, float(event.button.x), float(event.button.y)});
            }
            else if (event.button.button == SDL_BUTTON_RIGHT)
                impl.turning = true;
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && impl.dragging)
            {
                impl.dragging = false;
                events.push_back({EHostEvent::TOUCH_END, 0, float(event.button.x), float(event.button.y)});
            }
            else if (event.button.button == SDL_BUTTON_RIGHT)
                impl.turning = false;
            break;
        case SDL_MOUSEMOTION:
            if (impl.dragging)
                events.push_back({EHostEvent::TOUCH_MOVE, 0, float(event.motion.x), float(event.motion.y)});
            if (impl.turning)
                events.push_back({EHostEvent::TURN, 0, float(event.motion.xrel), float(event.motion.yrel)});
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
        {
            const EHostEvent type = event.type == SDL_FINGERDOWN ? EHostEvent::TOUCH_BEGIN
                                    : event.type == SDL_FINGERUP ? EHostEvent::TOUCH_END
                                                                 : EHostEvent::TOUCH_MOVE;
            // Fingers come normalised; touch 0 is the mouse's.
            const int32_t id = int32_t((event.tfinger.fingerId & 0x3FFFFFFF) + 1);
            // The id is masked to 30 bits and then increased by one, so it stays positive and is
            // never 0, which the mouse uses: fingerId 0 becomes 1, and 5 becomes 6.
            events.push_back(
                {type, id, event.tfinger.x * float(drawableWidth), event.tfinger.y * float(drawableHeight)});
            break;
        }
        default:
            break;
        }
    }
}

HostArrowKeys HostWindowSDL::getArrowKeys() const
{
    // Reads the key state SDL updated while the last pollEvents drained the queue; the array
    // belongs to SDL and is only read.
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    HostArrowKeys held;
    held.left = keys[SDL_SCANCODE_LEFT] != 0;
    held.right = keys[SDL_SCANCODE_RIGHT] != 0;
    held.up = keys[SDL_SCANCODE_UP] != 0;
    held.down = keys[SDL_SCANCODE_DOWN] != 0;
    return held;
}

// Shows the frame drawn into the back buffer.
void HostWindowSDL::present()
{
    SDL_GL_SwapWindow(m_impl->window);
}

uint32_t HostWindowSDL::getDrawableWidth() const
{
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(m_impl->window, &width, &height);
    return uint32_t(width);
}

uint32_t HostWindowSDL::getDrawableHeight() const
{
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(m_impl->window, &width, &height);
    return uint32_t(height);
}

// The name read in create, valid for the window's lifetime.
const char* HostWindowSDL::getRenderer() const
{
    return m_impl->renderer.c_str();
}
} // namespace ZORBEL

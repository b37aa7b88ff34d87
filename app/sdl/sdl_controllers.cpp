// sdl_controllers.cpp -- the open controllers, their key sources, and the reading of their state
#include "sdl_controllers.h"

#include "pad_layout.h"

#include <SDL2/SDL.h>

#include <array>

namespace platform {
namespace {

struct OpenController {
    SDL_GameController* controller = nullptr; // null: the slot is free
    // SDL's instance id, which stays with a controller while it is connected; a device index can
    // shift as others come and go.
    SDL_JoystickID id = -1;
};

// Slot i is key source i + 1; the keyboard is source 0.
std::array<OpenController, KeySources::MaxSources - 1> controllers;

int sourceOf(std::size_t slot) {
    return int(slot) + 1;
}

struct ButtonBit {
    SDL_GameControllerButton button;
    PadButton bit;
};

// Buttons outside this table are not read, so supporting another takes a row here as well as a
// PadButton bit.
constexpr std::array buttonBits{
    ButtonBit{SDL_CONTROLLER_BUTTON_A, PadA},
    ButtonBit{SDL_CONTROLLER_BUTTON_B, PadB},
    ButtonBit{SDL_CONTROLLER_BUTTON_BACK, PadBack},
    ButtonBit{SDL_CONTROLLER_BUTTON_START, PadStart},
    ButtonBit{SDL_CONTROLLER_BUTTON_DPAD_UP, PadUp},
    ButtonBit{SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadDown},
    ButtonBit{SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadLeft},
    ButtonBit{SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadRight},
};

// SDL's scales are the common ones already: stick y grows downward, triggers 0 to 32767.
PadReading readingOf(SDL_GameController* controller) {
    PadReading pad;
    for (const ButtonBit& entry : buttonBits) {
        if (SDL_GameControllerGetButton(controller, entry.button) != 0) {
            pad.buttons |= entry.bit;
        }
    }
    pad.stickX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    pad.stickY = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY);
    pad.leftTrigger = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    pad.rightTrigger = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    return pad;
}

// Looks through all the slots before opening anything, since a free slot can come before the one
// that already holds this controller. With slot 0 freed and the controller in slot 1, stopping at
// slot 0 would open it twice.
void plugIn(int deviceIndex) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    OpenController* freeSlot = nullptr;
    for (OpenController& open : controllers) {
        if (open.controller != nullptr && open.id == id) {
            return; // announced twice
        }
        if (open.controller == nullptr && freeSlot == nullptr) {
            freeSlot = &open;
        }
    }
    // Past 31 controllers, the others are not read.
    if (freeSlot == nullptr) {
        return;
    }
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    // A controller that fails to open leaves the slot free for the next one.
    if (controller != nullptr) {
        freeSlot->controller = controller;
        freeSlot->id = id;
    }
}

void pullOut(SDL_JoystickID id, KeySources& keys) {
    for (std::size_t slot = 0; slot < controllers.size(); ++slot) {
        OpenController& open = controllers[slot];
        if (open.controller != nullptr && open.id == id) {
            // The empty set lets go of the keys while the slot still has its source number.
            // pollControllers skips free slots, so keys left held here would not be released by a
            // later poll.
            keys.hold(sourceOf(slot), KeySet{});
            SDL_GameControllerClose(open.controller);
            open = OpenController{};
        }
    }
}

} // namespace

bool openControllers() {
    return SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

// The field named which has two meanings: a device index when a controller is added, an instance
// id when one is removed. That is why plugIn looks up the id itself while pullOut is given it.
bool handleControllerEvent(const SDL_Event& event, KeySources& keys) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        plugIn(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        pullOut(event.cdevice.which, keys);
        return true;
    // Claimed without reading their values, so that peekMessage goes on to the next event instead
    // of translating them.
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERDEVICEREMAPPED:
        return true;
    default:
        return false;
    }
}

// Hands over the full set of held keys for each open slot, not the changes since the last poll.
// The caller then collects any resulting message with takeMessage, as peekMessage does.
void pollControllers(KeySources& keys) {
    for (std::size_t slot = 0; slot < controllers.size(); ++slot) {
        if (SDL_GameController* controller = controllers[slot].controller) {
            keys.hold(sourceOf(slot), keysHeldBy(readingOf(controller)));
        }
    }
}

} // namespace platform

#pragma once

#include <cstdint>
#include <functional>

#include "TavlinMac/transport/server/services/front_app_monitor.h"
#include "kit/models_overlay.h"

namespace tavlin {

// Follows a presentation application's slides.
class StagePresenterService {
  public:
    // Active, slide index and slide total.
    using StateChange = std::function<void(bool active, uint16_t slideIndex, uint16_t slideTotal)>;

    virtual ~StagePresenterService() = default;

    // Replaces the one state callback; an empty one clears it.
    virtual void setOnStateChange(StateChange callback) = 0;
    // Disabling clears the presenter state and hides its overlays.
    virtual void setEnabled(bool enabled) = 0;
    virtual void frontApplicationChanged(const FrontAppSnapshot& app) = 0;
    // False for a stand-in that follows no presentation: nobody may be told it was switched.
    virtual bool available() const { return true; }
    // The slide position and speaker notes for the phone, read under the service's lock. By default,
    // those of a presenter that follows no slideshow.
    virtual PresenterNotesResponse notesSnapshot() { return inactiveNotes(); }

    static PresenterNotesResponse inactiveNotes() {
        PresenterNotesResponse notes;
        notes.ok = true;
        notes.mode = "blind";
        return notes;
    }
};

}  // namespace tavlin

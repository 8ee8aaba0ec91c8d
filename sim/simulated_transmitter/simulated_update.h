#pragma once

#include "serial_flasher.h"
#include "simulated_transmitter.h"

#include <cstdint>
#include <string>
#include <vector>

// What one update came to, judged from outside the worker: by its reports,
// the transmitter's flash and the requests on the line.
enum class UpdateOutcome {
    ok,               // «Успех»: the whole image in place, the restart received
    restart_lost,     // «Успех», the whole image in place, the restart lost on the line
    error,            // an error reported, and no restart sent
    false_success,    // «Успех» while the flash does not hold the image
    broken_contract,  // not exactly one DoneReport, last; a restart after an
                      // error or none after «Успех»; progress short of the
                      // whole image; or an update that never ended
};

const char* outcome_name(UpdateOutcome outcome);

struct SimulatedUpdate {
    UpdateOutcome outcome;
    std::string error_text;  // the DoneReport's, for an error
    int exchanges;           // requests written
};

// Runs flash_worker for `image` against `transmitter`, on the calling thread
// and in simulated time.
SimulatedUpdate run_simulated_update(const std::vector<std::uint8_t>& image,
                                     SimulatedTransmitter& transmitter, SerialTiming timing = {});

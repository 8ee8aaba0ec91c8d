#pragma once

// What every program of the project, window or console, does once its
// application object exists: a closed pipe on its standard output must not
// end it (the program sees the failed write instead of SIGPIPE), so that no
// update is cut short by what reads its output; and Qt's own texts are
// Russian, as the program's are, whatever the system's language.
void prepare_program();

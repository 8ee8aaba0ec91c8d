#include "program_start.h"

#include <csignal>

void prepare_program()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

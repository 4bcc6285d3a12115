// The command tests' database cases (the clerks scanning at once) run on the
// server too.
#include "support/server_backend.h"

LUMARIN_REGISTER_DATABASE_BACKEND(server, ::lumarin::ServerBackend)

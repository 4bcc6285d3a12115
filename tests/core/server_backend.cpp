// The engine tests' database cases run on the server too.
#include "support/server_backend.h"

LUMARIN_REGISTER_DATABASE_BACKEND(server, ::lumarin::ServerBackend)

#pragma once

// The layout routes: a scope's saved workspace layouts. Creating, changing and
// deleting announce "changed" (seeding only when it added one); a model save
// announces "layout-saved" instead; listing and marking as used announce
// nothing.

#include "routes/routes.hpp"

namespace quillow_server::api::routes {

// The handlers.
extern const Route layouts, seed_default, create_layout, change_layout, delete_layout, save_model,
    use_layout;

}  // namespace quillow_server::api::routes

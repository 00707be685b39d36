#pragma once

// Everything is hidden by default; a deliverable marks what it exports.
// Exception classes and classes whose identity must agree across modules
// (catch, dynamic_cast) use FENU_VISIBLE.
#define FENU_EXPORT __attribute__((visibility("default")))
#define FENU_VISIBLE __attribute__((visibility("default")))

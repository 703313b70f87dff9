#pragma once

// Where users send problem reports and crash dumps.
inline constexpr const char* SUPPORT_EMAIL = "support@veltra-renderer.example";

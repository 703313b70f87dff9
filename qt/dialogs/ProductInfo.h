#pragma once

#include <QtGlobal>

// The product's public addresses and copyright line, shown in the about box, the crash-dump
// report and the problem reports.

// Where users send problem reports and crash dumps.
inline constexpr const char* SUPPORT_EMAIL = "support@veltra-renderer.example";

// The product's web site.
inline constexpr const char* WEB_ADDRESS = "https://www.veltra-renderer.example";

// Translatable (context "AboutDialog"); UTF-8.
inline constexpr const char* COPYRIGHT_LINE = QT_TRANSLATE_NOOP("AboutDialog", "Copyright \xC2\xA9 2026 Brusk Technologies. All rights reserved.");

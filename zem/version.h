/**
 * @file version.h
 * @brief zem's version, for `#if` at compile time and zem_version() at run
 * time (included by zem/zem.h).
 */
#pragma once

/** The major version: an application built for one major version builds
 * and runs with every later release of it. */
#define ZEM_VERSION_MAJOR 1
/** The minor version: grows with every release that adds something. */
#define ZEM_VERSION_MINOR 2
/** The patch level: grows with every release that only mends. */
#define ZEM_VERSION_PATCH 0
/** The three in one number, MAJOR * 10000 + MINOR * 100 + PATCH, for
 * comparisons: `#if ZEM_VERSION >= 10200`. */
#define ZEM_VERSION (ZEM_VERSION_MAJOR * 10000 + ZEM_VERSION_MINOR * 100 + ZEM_VERSION_PATCH)

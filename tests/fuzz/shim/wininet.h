/*
 * Defines only the URL length limit, as a bare constant, for code that includes this header.
 */
#pragma once
#define INTERNET_MAX_URL_LENGTH 2084

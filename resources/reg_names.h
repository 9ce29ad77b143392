#pragma once
// How entry names compare: significant to 15 characters; unsorted
// directories ignore the case of A-Z, sorted ones compare unsigned bytes.

bool RegNamesEqualNoCase(const char* a, const char* b);
int RegCompareNames(const char* a, const char* b);

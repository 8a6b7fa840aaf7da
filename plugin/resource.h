/* The module's string table: read by the resource compiler (zamber_ivy.rc) and by the plug-in. */
#pragma once
#define IDS_LIBDESCRIPTION 1
#define IDS_CATEGORY 2
#define IDS_CLASS_NAME 3

#define IDS_LIBDESCRIPTION_TEXT "Tendrilla"
#define IDS_CATEGORY_TEXT "Zamber"
#define IDS_CLASS_NAME_TEXT "zamber_IvyUtil"

/*
** nerita/network.h -- building the network data of VirtualNetwork.
**
** A VirtualNetwork table routes over a network data table: a table with the
** columns "Id" (INTEGER PRIMARY KEY) and "NetworkData" (BLOB) whose first row
** is a header and whose later rows are blocks of node records.
** orbeBuildNetwork() writes such a table from an ordinary table of arcs:
**
**     char *err = NULL;
**     if (!orbeBuildNetwork(db, "roads", "node_from", "node_to", "geom",
**                           NULL, "oneway", "roads_net", NULL, NULL, &err)) {
**         fprintf(stderr, "%s\n", err);
**         free(err);
**     }
**     ... CREATE VIRTUAL TABLE route USING VirtualNetwork(roads_net) ...
**
** The connection must have been initialised by the library (nerita_init()
** before it was opened, or the extension loaded into it).
*/
#ifndef NERITA_NETWORK_H
#define NERITA_NETWORK_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sqlite3;

/* Called while a network is built: stage is "reading arcs" (done and total
   count rows of the arcs table) or "writing nodes" (done and total count
   nodes).  Each stage ends with a call where done equals total. */
typedef void (*orbeNetworkProgress)(void *data, const char *stage, int64_t done, int64_t total);

/* Reads the arcs table and writes the network data table.
**
** arcs_table       table of arcs, read in ROWID order (the ROWIDs must fit
**                  in 32 bits; they are stored in the arcs).
** from_column,     the arc's start and end nodes: all INTEGER (32-bit ids)
** to_column        or all non-empty TEXT without zero bytes, at most 255
**                  bytes (text codes).  NULL nodes are refused.
** geometry_column  a Nerita BLOB holding exactly one linestring, running
**                  from the start node to the end node.
** cost_column      optional (NULL): a non-negative number, the cost of the
**                  arc in both directions; without it the cost is the
**                  linestring's planar length.
** oneway_column    optional (NULL): an INTEGER, 0 for an arc that may be
**                  travelled both ways, anything else for one that runs from
**                  the start node to the end node only.  Without it every
**                  arc is travelled both ways.
** network_table    the table to create; it must not exist yet.
** progress         optional (NULL): called with progress_data as it goes.
** err_msg          optional: on failure receives a malloc()ed one-line
**                  message that the caller releases with free(); set to
**                  NULL on success.
**
** Nodes are written in ascending id or code (byte-wise) order; a two-way arc
** gives one arc record in each direction, both carrying the arc's ROWID.
** Everything is checked before anything is written, and the table is written
** inside one savepoint, so a failure leaves the database as it was.
** Returns 1 on success, 0 on failure. */
NERITA_API int orbeBuildNetwork(struct sqlite3 *db, const char *arcs_table, const char *from_column,
                                const char *to_column, const char *geometry_column, const char *cost_column,
                                const char *oneway_column, const char *network_table, orbeNetworkProgress progress,
                                void *progress_data, char **err_msg);

#ifdef __cplusplus
}
#endif

#endif

#pragma once

namespace ondrel::server {

class BlobStore;
class BlobTransfers;
class HttpServer;

// The pre-signed blob transfers under "/v1/blobs/" + object key (no bearer token: the URL's
// signature is the permission). PUT streams the body into the blob store, which makes it
// visible only once the whole body arrived; GET streams the object out. Neither holds a
// whole blob in memory.
void registerBlobRoutes(HttpServer &http, BlobStore &blobs, const BlobTransfers &transfers);

} // namespace ondrel::server

# The bot as a container image: built from the tree against DPP's release
# .deb, run from an image that holds the program, the libraries it loads and
# the CA certificates that its certificate check reads, and nothing else (no
# shell, no package manager, no compiler), as a user that is not root. The
# same file serves the self-test program and a bot that starts. See
# OPERATING.md's "In a container".
#   podman build --build-context dpp=DIR -t varnok .
#   docker buildx build --build-context dpp=DIR -t varnok .
# DIR holds libdpp-10.0.28-Linux.deb, which must match DPP_DEB_SHA256; for
# another file, pass both: --build-arg DPP_DEB=NAME --build-arg DPP_DEB_SHA256=SUM.

FROM debian:bookworm-slim AS build
ARG DPP_DEB=libdpp-10.0.28-Linux.deb
ARG DPP_DEB_SHA256=21d8862d63e165ab1fae8a5190d71b5d0158e887a785eb746d61db7d6f0d2c1e
RUN apt-get update \
    && apt-get install -y --no-install-recommends cmake ninja-build g++ pkg-config libssl-dev ca-certificates \
        libmicrohttpd-dev libsodium23 libopus0 libssl3 zlib1g \
    && rm -rf /var/lib/apt/lists/*
COPY --from=dpp ${DPP_DEB} /tmp/dpp.deb
# The .deb is installed only if it is the one named: a build context is
# outside input.
RUN sum=$(sha256sum </tmp/dpp.deb | cut -d' ' -f1) \
    && if [ "$sum" != "${DPP_DEB_SHA256}" ]; then \
        echo "Containerfile: the SHA-256 of ${DPP_DEB} is $sum, not DPP_DEB_SHA256: pass --build-arg DPP_DEB_SHA256= with the sum that DPP publishes for it" >&2; \
        exit 1; \
    fi \
    && dpkg -i /tmp/dpp.deb \
    && rm /tmp/dpp.deb
WORKDIR /src
COPY . .
RUN cmake --preset release -DBOT_DPP=INSTALLED && cmake --build --preset release
# The program and what the loader maps for it, each at the path it is
# loaded from.
RUN mkdir -p /image/usr/bin /image/lib64 \
    && cp build/release/varnok /image/usr/bin/ \
    && ldd build/release/varnok | awk '$2 == "=>" { print $3 } $1 ~ /^\// { print $1 }' \
        | xargs -I{} cp --parents -L {} /image/ \
    && cp --parents /etc/ssl/certs/ca-certificates.crt /image/ \
    && mkdir -p /image/usr/lib/ssl \
    && ln -s /etc/ssl/certs/ca-certificates.crt /image/usr/lib/ssl/cert.pem \
    && ls -lR /image

FROM scratch
COPY --from=build /image/ /
# The token as a secret mounted as a file: podman run --secret discord-token,
# or -v FILE:/run/secrets/discord-token:ro. The trust store is OpenSSL's
# default file, the CA certificates of the build stage's Debian.
ENV DISCORD_TOKEN_FILE=/run/secrets/discord-token
USER 65532:65532
ENTRYPOINT ["/usr/bin/varnok"]

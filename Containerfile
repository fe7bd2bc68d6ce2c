# Varnok as a container image: built from the tree against DPP's release
# .deb, run from an image that holds the program, the libraries it loads and
# nothing else (no shell, no package manager, no compiler), as a user that
# is not root. See the README's "Deploying".
#   podman build --build-context dpp=DIR -t varnok .
#   docker buildx build --build-context dpp=DIR -t varnok .
# DIR holds libdpp-10.0.28-Linux.deb, which must match DPP_DEB_SHA256.

FROM debian:bookworm-slim AS build
ARG DPP_DEB=libdpp-10.0.28-Linux.deb
ARG DPP_DEB_SHA256=21d8862d63e165ab1fae8a5190d71b5d0158e887a785eb746d61db7d6f0d2c1e
RUN apt-get update \
    && apt-get install -y --no-install-recommends cmake ninja-build g++ pkg-config libssl-dev \
        libsodium23 libopus0 libssl3 zlib1g \
    && rm -rf /var/lib/apt/lists/*
COPY --from=dpp ${DPP_DEB} /tmp/dpp.deb
# The .deb is installed only if it is the one named: a build context is
# outside input.
RUN echo "${DPP_DEB_SHA256}  /tmp/dpp.deb" | sha256sum -c - \
    && dpkg -i /tmp/dpp.deb \
    && rm /tmp/dpp.deb
WORKDIR /src
COPY . .
RUN cmake --preset release -DVARNOK_DPP=INSTALLED && cmake --build --preset release
# The program and what the loader maps for it, each at the path it is
# loaded from.
RUN mkdir -p /image/usr/bin /image/lib64 \
    && cp build/release/varnok /image/usr/bin/ \
    && ldd build/release/varnok | awk '$2 == "=>" { print $3 } $1 ~ /^\// { print $1 }' \
        | xargs -I{} cp --parents -L {} /image/ \
    && ls -lR /image

FROM scratch
COPY --from=build /image/ /
# The token as a secret mounted as a file: podman run --secret discord-token,
# or -v FILE:/run/secrets/discord-token:ro.
ENV DISCORD_TOKEN_FILE=/run/secrets/discord-token
USER 65532:65532
ENTRYPOINT ["/usr/bin/varnok"]

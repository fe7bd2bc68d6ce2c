"""The bot's Kubernetes manifests as podman kube play can run them, which
knows no StatefulSet: one Pod per ordinal, as the StatefulSet controller
makes them (its name NAME-N, labelled with its index), with what podman 4.3
lacks or the test needs put in its place. Writes the Pods and the ConfigMap.
    statefulset_pods.py MANIFEST SETTINGS IMAGE TOKEN-FILE CA-FILE HOST LOCK-URL HOST-PORT PODS-OUT CONFIGMAP-OUT
- the Secret volume becomes the token file, mounted where the Secret is
  (podman 4.3's secret volumes fail);
- the probes are left out: podman would run them with a curl that the image
  does not hold; the test asks the health port itself, as the kubelet does;
- the health port of Pod N is HOST-PORT + N on the host, for the test to ask;
- discord.com and gateway.discord.gg are HOST (the local Discord's), and the
  test CA the image's trust store;
- the ConfigMap's DISCORD_IDENTIFY_LOCK is the test's Redis.
"""

import copy
import sys

import yaml

from deployment_pods import localised


def main(manifest, settings, image, token_file, ca_file, host, lock_url, host_port, pods_out, configmap_out):
    documents = list(yaml.safe_load_all(open(manifest, encoding="utf-8")))
    statefulset = next(d for d in documents if d and d.get("kind") == "StatefulSet")
    name = statefulset["metadata"]["name"]
    configmap = yaml.safe_load(open(settings, encoding="utf-8"))
    replicas = statefulset["spec"]["replicas"]
    if int(configmap["data"]["DISCORD_CLUSTERS"]) != replicas:
        sys.exit(f"statefulset_pods.py: DISCORD_CLUSTERS is {configmap['data']['DISCORD_CLUSTERS']}, "
                 f"but the StatefulSet has {replicas} replicas: shards would go unrun or run twice")
    pods = []
    for ordinal in range(replicas):
        template = copy.deepcopy(statefulset["spec"]["template"])
        spec = template["spec"]
        pod_name = f"{name}-{ordinal}"
        labels = dict(template["metadata"].get("labels") or {})
        labels.update({"apps.kubernetes.io/pod-index": str(ordinal), "statefulset.kubernetes.io/pod-name": pod_name})
        spec["hostname"] = pod_name
        spec["restartPolicy"] = "Always"
        spec = localised(spec, token_file, ca_file, host, image)
        for container in spec["containers"]:
            for port in container.get("ports") or []:
                port["hostPort"] = int(host_port) + ordinal
        pods.append({"apiVersion": "v1", "kind": "Pod",
                     "metadata": {"name": pod_name, "labels": labels}, "spec": spec})
    with open(pods_out, "w", encoding="utf-8") as out:
        yaml.safe_dump_all(pods, out)

    configmap["data"]["DISCORD_IDENTIFY_LOCK"] = lock_url
    with open(configmap_out, "w", encoding="utf-8") as out:
        yaml.safe_dump(configmap, out)


if __name__ == "__main__":
    main(*sys.argv[1:])

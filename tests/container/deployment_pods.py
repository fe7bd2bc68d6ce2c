"""The interactions manifest (deploy/kubernetes/interactions.yaml) as podman
kube play can run it, which knows no Deployment, Job, Service,
HorizontalPodAutoscaler or PodDisruptionBudget: the Job as one Pod that
runs once, and the Deployment as a Pod per replica, as their controllers
make them, with what podman 4.3 lacks or the test needs put in its place.
Writes the Job's Pod, the replicas' Pods and the ConfigMap.
    deployment_pods.py MANIFEST IMAGE TOKEN-FILE CA-FILE HOST PUBLIC-KEY HOST-PORT JOB-OUT PODS-OUT CONFIGMAP-OUT
- the Secret volume becomes the token file, mounted where the Secret is;
- the probes and the preStop hook are left out: podman would run the
  probes with a curl that the image does not hold, and knows no sleep
  action; the test asks the health port itself, as the kubelet does;
- replica N's ports are HOST-PORT + 10 N on the host (interactions) and
  one more (health), for the local Discord to post to and the test to ask;
- discord.com is HOST (the local Discord's), and the test CA the image's
  trust store;
- the ConfigMap's DISCORD_PUBLIC_KEY is the local Discord's, PUBLIC-KEY.
The Service, the autoscaler, the budget and the probes' timing are tested
on paper only.
"""

import copy
import sys

import yaml


def localised(spec, token_file, ca_file, host, image):
    """A pod spec with the test's files, host and image in place."""
    spec = copy.deepcopy(spec)
    spec["hostAliases"] = [{"ip": host, "hostnames": ["discord.com", "gateway.discord.gg"]}]
    for volume in spec["volumes"]:
        if "secret" in volume:
            del volume["secret"]
            volume["hostPath"] = {"path": token_file, "type": "File"}
    spec["volumes"].append({"name": "test-ca", "hostPath": {"path": ca_file, "type": "File"}})
    for container in spec["containers"]:
        container["image"] = image
        for probe in ("startupProbe", "readinessProbe", "livenessProbe", "lifecycle"):
            container.pop(probe, None)
        for mount in container.get("volumeMounts") or []:
            mount.pop("subPath", None)  # the file itself, not a key of a Secret
        container["volumeMounts"].append(
            {"name": "test-ca", "mountPath": "/etc/ssl/certs/ca-certificates.crt", "readOnly": True})
    return spec


def main(manifest, image, token_file, ca_file, host, public_key, host_port, job_out, pods_out, configmap_out):
    documents = [d for d in yaml.safe_load_all(open(manifest, encoding="utf-8")) if d]
    kinds = {d["kind"]: d for d in documents}
    for needed in ("ConfigMap", "Service", "Deployment", "HorizontalPodAutoscaler", "PodDisruptionBudget", "Job"):
        if needed not in kinds:
            sys.exit(f"deployment_pods.py: {manifest} has no {needed}")
    deployment, job = kinds["Deployment"], kinds["Job"]
    name = deployment["metadata"]["name"]

    job_spec = localised(job["spec"]["template"]["spec"], token_file, ca_file, host, image)
    job_spec["restartPolicy"] = "Never"
    with open(job_out, "w", encoding="utf-8") as out:
        yaml.safe_dump({"apiVersion": "v1", "kind": "Pod", "metadata": {"name": job["metadata"]["name"]},
                        "spec": job_spec}, out)

    pods = []
    for replica in range(deployment["spec"]["replicas"]):
        template = deployment["spec"]["template"]
        spec = localised(template["spec"], token_file, ca_file, host, image)
        spec["restartPolicy"] = "Always"
        for container in spec["containers"]:
            for offset, port in enumerate(container.get("ports") or []):
                port["hostPort"] = int(host_port) + 10 * replica + offset
        pods.append({"apiVersion": "v1", "kind": "Pod",
                     "metadata": {"name": f"{name}-{replica}", "labels": dict(template["metadata"]["labels"])},
                     "spec": spec})
    with open(pods_out, "w", encoding="utf-8") as out:
        yaml.safe_dump_all(pods, out)

    configmap = kinds["ConfigMap"]
    configmap["data"]["DISCORD_PUBLIC_KEY"] = public_key
    with open(configmap_out, "w", encoding="utf-8") as out:
        yaml.safe_dump(configmap, out)


if __name__ == "__main__":
    main(*sys.argv[1:])

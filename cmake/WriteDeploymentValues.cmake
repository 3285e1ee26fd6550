# cmake -DTEMPLATE=<DeploymentValues.cpp.in> -DHOST=<host> -DCA_FILE=<ca.pem>
#       -DOUT=<file.cpp> -P WriteDeploymentValues.cmake
# Writes the deployment values of a program whose CA is made while building.
set(VARNO_SERVER_HOST "${HOST}")
file(READ "${CA_FILE}" VARNO_CA_PEM)
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
